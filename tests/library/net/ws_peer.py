"""A standard WebSocket client (the Python websockets package) against our server.

  ws_peer.py keepalive PORT   idle with keepalive pings, a ping of its own, one echoed text,
                              then a clean close
  ws_peer.py echo PORT COUNT  sends "ready", answers each of COUNT texts with "got:" and the
                              text, then closes

Exits 0 when everything went as it should and the close ended with 1000 on this side;
otherwise prints what went wrong and exits 1.
"""
import asyncio
import sys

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
    # A request that reaches the server after its first look at the connection is not seen as
    # WebSocket; the handshake then times out and a new connection is tried.
    for attempt in range(5):
        try:
            return await websockets.connect("ws://127.0.0.1:%d/vein" % port, open_timeout=3,
                                            ping_interval=0.5, ping_timeout=1, close_timeout=3)
        except (asyncio.TimeoutError, websockets.exceptions.InvalidMessage, OSError) as e:
            print("connect attempt %d: %r" % (attempt + 1, e))
    fail("no connection")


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
    await ws.send("hello vein")
    echo = await asyncio.wait_for(ws.recv(), 3)
    if echo != "hello vein":
        fail("echo %r" % echo)
    await ws.close()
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
    try:
        if mode == "keepalive":
            ws = asyncio.run(keepalive(port))
        else:
            ws = asyncio.run(echo(port, int(sys.argv[3])))
    except websockets.exceptions.ConnectionClosed as e:
        fail("connection closed: %s" % e)
    print("close code", ws.close_code)
    if ws.close_code != 1000:
        fail("close code %s" % ws.close_code)


if __name__ == "__main__":
    main()
