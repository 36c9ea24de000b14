// Remote and sandbox workers in the real desktop window: a worker added by
// address and token (a wrong token refused first) that chats through its
// host's pass-through; a connect-remote link from a second launch that
// connects only after the user says yes; the worker edited to point at
// another host, found and chatting there; a sandbox worker started through
// the fake docker, followed stage by stage until it connects and chats, then
// stopped and recovered; the sandbox diagnostics, whose clean-up ends it.
import { it } from 'node:test';
import { desktopSuite } from './support/suite.mjs';
import { addRemoteWorkerStep, connectRemoteLinkStep, editRemoteWorkerStep, sandboxWorkerStep, sandboxDiagnosticsStep, stopAndRecoverSandboxStep, workerEnv } from './support/worker-steps.mjs';

desktopSuite('remote and sandbox workers in the desktop window', { beforeLaunch: (ctx) => ({ env: workerEnv(ctx.world) }) }, (step) => {
  it(...step('adds a remote worker by address and token and chats through it', addRemoteWorkerStep, 300_000));
  it(...step('asks before a connect-remote link from a second launch connects', connectRemoteLinkStep, 180_000));
  it(...step('moves the remote worker to another host by editing its connection', editRemoteWorkerStep, 300_000));
  it(...step('creates a sandbox worker, following its stages until it connects', sandboxWorkerStep, 400_000));
  it(...step('stops the sandbox and recovers it', stopAndRecoverSandboxStep, 300_000));
  it(...step('reports Docker, the probe and a clean-up that ends the sandbox worker after asking', sandboxDiagnosticsStep, 400_000));
});
