// A strict HTTP/1.1 server for the tests: node's own parser (strict by default, the
// insecure parser off) reads every connection. It prints {"port":"N"} once it listens; then,
// for each connection as it closes, one JSON line: the client's port, the parser's error
// code when it refused the stream ("" when it did not), and the requests served whole, in
// order, as method, target and body, each text in hex.
//   node strict_http_peer.js
// It ends when its standard input ends, so a test that goes away leaves no server behind.
'use strict';
const http = require('http');

const hex = (s) => Buffer.from(s, 'latin1').toString('hex');

// Every HTTP/1.1 request is taken, with or without a Host field: only the framing counts.
const server = http.createServer({ insecureHTTPParser: false, requireHostHeader: false });
// A client that has sent its whole stream and shut its side still gets every answer, so the
// requests queued behind one another are each read to their end.
server.httpAllowHalfOpen = true;

server.on('connection', (socket) => {
  socket.served = [];
  socket.refusal = '';
  const port = socket.remotePort;
  socket.on('close', () => {
    const served = [];
    for (const r of socket.served) {
      if (r.req.complete) served.push(hex(r.req.method), hex(r.req.url), hex(Buffer.concat(r.body).toString('latin1')));
    }
    process.stdout.write(JSON.stringify({ port: String(port), error: socket.refusal, served }) + '\n');
  });
});

server.on('request', (req, res) => {
  const entry = { req, body: [] };
  req.socket.served.push(entry);
  req.on('data', (chunk) => entry.body.push(chunk));
  req.on('end', () => res.end('ok'));
});

// A stream the parser refuses ends its connection: nothing behind the fault is read.
server.on('clientError', (err, socket) => {
  socket.refusal = err.code || 'ERROR';
  socket.destroy();
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: String(server.address().port) }) + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
