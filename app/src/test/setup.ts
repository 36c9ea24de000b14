import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy* and waitFor give up after this long: generous, since it only
// bounds a failure and a busy machine renders slowly.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
});
