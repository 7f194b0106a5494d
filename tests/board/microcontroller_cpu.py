# microcontroller: the processor, the enumerations, delays and masking.
import microcontroller as mc
import time

cpu = mc.cpu
print(cpu, type(cpu) is mc.Processor)
print(cpu.frequency, cpu.temperature, cpu.voltage, cpu.architecture)
uid = cpu.uid
print(type(uid).__name__, len(uid), uid == cpu.uid, uid is cpu.uid)
print(cpu.reset_reason, cpu.reset_reason is mc.ResetReason.UNKNOWN)
for name in ("POWER_ON", "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM", "RESET_PIN", "WATCHDOG", "UNKNOWN",
             "RESCUE_DEBUG"):
    print(getattr(mc.ResetReason, name))
print(mc.RunMode.UF2, mc.RunMode.NORMAL, mc.RunMode.SAFE_MODE, mc.RunMode.BOOTLOADER)
print(mc.nvm, mc.watchdog, mc.pin, mc.Pin)
try:
    mc.RunMode()
except TypeError as e:
    print("TypeError", e)
try:
    cpu.frequency = 1
except AttributeError as e:
    print("AttributeError")

# delays busy-wait: the clock moves by what was asked
for us in (0, 31, 1000, 250000, 2000000):
    t = time.monotonic_ns()
    mc.delay_us(us)
    took = time.monotonic_ns() - t
    print(us, abs(took - us * 1000) <= 62000)
for bad in (-1, "1", 1.5):
    try:
        mc.delay_us(bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

# masking nests: only the outermost enable unmasks; delays and sleeps
# still end while masked
mc.disable_interrupts()
mc.disable_interrupts()
mc.delay_us(100)
mc.enable_interrupts()
for ms in (500, 1, 2500, 250):
    t = time.monotonic_ns()
    time.sleep(ms / 1000)
    took = time.monotonic_ns() - t
    print("masked sleep", ms, ms * 1000000 <= took < ms * 1000000 + 2000000)
mc.enable_interrupts()

# run modes that change nothing, and bad ones
mc.on_next_reset(mc.RunMode.NORMAL)
mc.on_next_reset(mc.RunMode.UF2)
for bad in (1, None, mc.ResetReason.UNKNOWN):
    try:
        mc.on_next_reset(bad)
    except ValueError as e:
        print("ValueError", e)

# ending masked: tear-down unmasks for whatever runs next
mc.disable_interrupts()
print("done")
