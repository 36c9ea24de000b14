import { DesktopMaintenanceCard } from './desktop-maintenance-card';
import { DesktopResetCard } from './desktop-reset-card';

export default function RecoverySettings() {
  return (
    <div className="flex flex-col gap-4 py-6">
      <DesktopResetCard />
      <DesktopMaintenanceCard />
    </div>
  );
}
