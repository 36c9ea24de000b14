import { getRouteApi } from '@tanstack/react-router';

import { SettingsScreen } from '@/settings/settings-screen';

const route = getRouteApi('/settings/$section');

export default function SettingsSectionScreen() {
  const { section } = route.useParams();
  return <SettingsScreen section={section} />;
}
