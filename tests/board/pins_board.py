# The board module: every pad by name, the aliases, printing by board name.
import board
import microcontroller

names = [n for n in dir(board) if n.startswith("P") and n != "PB0"]
print(len(names))
ports = {}
for n in names:
    port, pad = n[1:].split("_")
    ports.setdefault(int(port), []).append(int(pad))
for port in sorted(ports):
    pads = sorted(ports[port])
    print(port, len(pads), pads[0], pads[-1], pads == list(range(len(pads))))
print(board.board_id)
print(board.LED0, board.LED1, board.PB0)
print(board.LED0 is board.P0_14, board.LED1 is board.P2_12, board.PB0 is board.P4_0)
print(board.P3_9, board.P4_1, repr(board.P1_0))
print(type(board.P0_0) is microcontroller.Pin, type(board.P0_0))
print(len({id(getattr(board, n)) for n in names}))
try:
    microcontroller.Pin()
except TypeError as e:
    print("TypeError", e)
print(microcontroller.pin.__name__, [n for n in dir(microcontroller.pin) if not n.startswith("__")])
