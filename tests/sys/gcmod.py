# The gc module.
import gc
print(gc.collect(), gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
gc.collect()
before = gc.mem_free()
used_before = gc.mem_alloc()
data = [[i] for i in range(20)]  # fits the first heap area
during = gc.mem_free()
print(during < before, gc.mem_alloc() > used_before)
data = None
gc.collect()
print(gc.mem_free() > during, gc.mem_alloc() > 0)
# With automatic collection off, allocation still works while memory lasts.
gc.disable()
more = [str(i) for i in range(50)]
gc.enable()
print(len(more))
