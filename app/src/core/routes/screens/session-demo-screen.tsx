import { SessionDemoPage } from '@/session/screen/session-demo-page';

export default function SessionDemoScreen() {
  return <SessionDemoPage />;
}
