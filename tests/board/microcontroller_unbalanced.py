# An enable_interrupts without its disable resets into safe mode (reason 5,
# interrupt error): the simulator starts again in safe mode and, with no
# console input, ends there.
import microcontroller as mc

mc.disable_interrupts()
mc.enable_interrupts()
print("balanced")
mc.enable_interrupts()
print("not reached")
