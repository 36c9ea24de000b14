import { getRouteApi } from '@tanstack/react-router';

import { SessionScreen } from '@/session/screen/session-screen';

const route = getRouteApi('/session/$sessionId');

export default function SessionIdScreen() {
  const { sessionId } = route.useParams();
  return <SessionScreen sessionId={sessionId} />;
}
