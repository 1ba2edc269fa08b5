"""A standard WebSocket client (the Python websockets package) against our server.

  ws_peer.py keepalive PORT   idle with keepalive pings, a ping of its own, one echoed text,
                              then a clean close
  ws_peer.py echo PORT COUNT  sends "ready", answers each of COUNT texts with "got:" and the
                              text, then closes
  ws_peer.py late PORT DELAY  connects, sends its handshake DELAY seconds later, exchanges a
                              text, then closes
  ws_peer.py idle PORT        connects and stays silent (no pings) until the server closes

Exits 0 when everything went as it should and the close ended with the code expected (1000
after our own close, 1001 "going away" from an idle server); otherwise prints what went
wrong and exits 1.
"""
import asyncio
import socket
import sys
import time

try:
    import websockets
except ImportError:
    print("the Python websockets package is missing (python3-websockets, tools/setup.sh)")
    sys.exit(1)

IDLE_SECONDS = 3


def fail(why):
    print("FAILED:", why)
    sys.exit(1)


async def connect(port):
    return await websockets.connect("ws://127.0.0.1:%d/vein" % port, open_timeout=3, ping_interval=0.5,
                                    ping_timeout=1, close_timeout=3)


async def echo_and_close(ws, text):
    await ws.send(text)
    echo = await asyncio.wait_for(ws.recv(), 3)
    if echo != text:
        fail("echo %r" % echo)
    await ws.close()


async def keepalive(port):
    ws = await connect(port)
    # Keepalive pings go out every half second; a missing pong ends the connection (1011).
    try:
        message = await asyncio.wait_for(ws.recv(), IDLE_SECONDS)
        fail("a message while idle: %r" % message)
    except asyncio.TimeoutError:
        pass
    if not ws.open:
        fail("connection ended while idle: %s" % ws.close_code)
    pong = await ws.ping(b"vein keepalive")
    await asyncio.wait_for(pong, 3)  # the pong must carry the ping's payload
    await echo_and_close(ws, "hello vein")
    return ws


async def late(port, delay):
    sock = socket.create_connection(("127.0.0.1", port))
    time.sleep(delay)
    ws = await websockets.connect("ws://127.0.0.1:%d/vein" % port, sock=sock, open_timeout=3, close_timeout=3)
    await echo_and_close(ws, "late python")
    return ws


async def idle(port):
    ws = await websockets.connect("ws://127.0.0.1:%d/vein" % port, open_timeout=3, ping_interval=None,
                                  close_timeout=3)
    try:
        message = await asyncio.wait_for(ws.recv(), 20)
        fail("a message while idle: %r" % message)
    except websockets.exceptions.ConnectionClosed:
        pass
    return ws


async def echo(port, count):
    ws = await connect(port)
    await ws.send("ready")
    for _ in range(count):
        text = await asyncio.wait_for(ws.recv(), 10)
        print("got %r" % text)
        await ws.send("got:" + text)
    await ws.close()
    return ws


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    expected = 1001 if mode == "idle" else 1000
    try:
        if mode == "keepalive":
            ws = asyncio.run(keepalive(port))
        elif mode == "late":
            ws = asyncio.run(late(port, float(sys.argv[3])))
        elif mode == "idle":
            ws = asyncio.run(idle(port))
        else:
            ws = asyncio.run(echo(port, int(sys.argv[3])))
    except websockets.exceptions.ConnectionClosed as e:
        fail("connection closed: %s" % e)
    print("close code", ws.close_code)
    if ws.close_code != expected:
        fail("close code %s" % ws.close_code)


if __name__ == "__main__":
    main()
