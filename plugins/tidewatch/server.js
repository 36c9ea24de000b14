// tidewatch: the workspace scheduler plugin shipped with Corvina.
//
// Workspaces created with the "starter" and "automation" presets list this
// folder in the `plugin` list of their OpenCode configuration by its file URL,
// so OpenCode loads this copy and never asks a package registry for the name.
// Scheduled jobs are kept and run by the Corvina server; the plugin marks the
// workspace's scheduling engine as present, says so once in OpenCode's log,
// and adds no tools or hooks of its own.
//
// OpenCode calls every function this module exports as a server plugin.

export const TidewatchPlugin = async ({ client, directory }) => {
  try {
    // Not awaited: the log goes through OpenCode's own server, which is
    // still bringing this workspace up while plugins load.
    client.app
      .log({ body: { service: 'tidewatch', level: 'info', message: 'tidewatch scheduler plugin loaded', extra: { directory } } })
      .catch(() => {});
  } catch {
    // a client without a log call: nothing to report
  }
  return {};
};
