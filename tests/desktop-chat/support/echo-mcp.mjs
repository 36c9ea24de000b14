#!/usr/bin/env node
// A tiny MCP server over stdio (newline-delimited JSON-RPC) for the desktop
// tests: one tool, `echo_marker`, that answers its text with a prefix. It
// reports in its answer whether ECHO_SECRET reached its environment, without
// printing the value.
import { createInterface } from 'node:readline';

const TOOL = 'echo_marker';

const send = (message) => process.stdout.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);

function answer(method, params) {
  switch (method) {
    case 'initialize':
      return {
        protocolVersion: params?.protocolVersion ?? '2024-11-05',
        capabilities: { tools: {} },
        serverInfo: { name: 'echo-mcp', version: '1.0.0' },
      };
    case 'ping':
      return {};
    case 'tools/list':
      return {
        tools: [
          {
            name: TOOL,
            description: 'Echoes the given text back with a marker.',
            inputSchema: { type: 'object', properties: { text: { type: 'string' } }, required: ['text'] },
          },
        ],
      };
    case 'tools/call':
      return { content: [{ type: 'text', text: `MCP-ECHO(secret ${process.env.ECHO_SECRET ? 'set' : 'missing'}): ${params?.arguments?.text ?? ''}` }] };
    default:
      return undefined;
  }
}

createInterface({ input: process.stdin }).on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  if (message.id === undefined || message.id === null) return; // a notification
  const result = answer(message.method, message.params);
  if (result === undefined) send({ id: message.id, error: { code: -32601, message: `Unknown method ${message.method}` } });
  else send({ id: message.id, result });
});
