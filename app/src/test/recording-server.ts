// A loopback HTTP server for client tests: records every request exactly as
// it arrived (raw path with its encoding, query, headers, body) and answers
// from a handler. Node environment only; stop() closes it and its sockets.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface RecordedRequest {
  method: string;
  /** The request target's path as sent, percent-encoding kept. */
  rawPath: string;
  /** The raw query string without "?", empty when none. */
  rawQuery: string;
  query: Record<string, string>;
  headers: IncomingMessage['headers'];
  bodyText: string;
  body: unknown;
}

export interface Reply {
  status?: number;
  json?: unknown;
  text?: string;
  headers?: Record<string, string>;
  /** Never answer (the socket stays open until the server stops). */
  hang?: boolean;
}

export type ReplyHandler = (request: RecordedRequest) => Reply | Promise<Reply>;

export interface RecordingServer {
  url: string;
  requests: RecordedRequest[];
  setHandler(handler: ReplyHandler): void;
  last(): RecordedRequest;
  stop(): Promise<void>;
}

export async function startRecordingServer(handler: ReplyHandler = () => ({ json: {} })): Promise<RecordingServer> {
  const requests: RecordedRequest[] = [];
  const sockets = new Set<Socket>();
  let current = handler;
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const target = req.url ?? '/';
      const mark = target.indexOf('?');
      const rawPath = mark < 0 ? target : target.slice(0, mark);
      const rawQuery = mark < 0 ? '' : target.slice(mark + 1);
      const bodyText = Buffer.concat(chunks).toString('utf8');
      let body: unknown = undefined;
      try {
        body = bodyText ? JSON.parse(bodyText) : undefined;
      } catch {
        body = bodyText;
      }
      const recorded: RecordedRequest = {
        method: req.method ?? 'GET',
        rawPath,
        rawQuery,
        query: Object.fromEntries(new URLSearchParams(rawQuery)),
        headers: req.headers,
        bodyText,
        body,
      };
      requests.push(recorded);
      Promise.resolve(current(recorded)).then(
        (reply) => {
          if (reply.hang) return;
          const text = reply.text ?? (reply.json === undefined ? '' : JSON.stringify(reply.json));
          const type = reply.json !== undefined ? { 'Content-Type': 'application/json' } : {};
          res.writeHead(reply.status ?? 200, { ...type, ...reply.headers }).end(text);
        },
        () => res.writeHead(500).end(),
      );
    });
  });
  server.on('connection', (socket: Socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    setHandler: (next) => {
      current = next;
    },
    last: () => requests[requests.length - 1],
    stop: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
