import { SessionScreen } from '@/session/screen/session-screen';

export default function SessionIndexScreen() {
  return <SessionScreen sessionId={null} />;
}
