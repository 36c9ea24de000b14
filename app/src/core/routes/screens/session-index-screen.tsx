import { SessionScreen } from '@/session/screen/session-screen';
import { markStartup } from '../../startup/startup-marks';

markStartup('screen-code');

export default function SessionIndexScreen() {
  return <SessionScreen sessionId={null} />;
}
