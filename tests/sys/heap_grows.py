# The first heap area is small; the heap grows from the board's RAM.
import gc
blocks = [bytearray(1000) for i in range(100)]
print(len(blocks), sum(len(b) for b in blocks))
blocks = None
gc.collect()
print('done')
