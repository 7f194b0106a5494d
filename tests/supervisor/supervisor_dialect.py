# The supervisor module off the board: its enumerations, the runtime
# properties, the argument checks and the stored settings.
import supervisor
print(repr(supervisor.runtime.run_reason), supervisor.runtime.safe_mode_reason)
print(supervisor.RunReason.REPL_RELOAD, supervisor.SafeModeReason.WATCHDOG)
print(supervisor.runtime.autoreload, supervisor.runtime.ble_workflow, supervisor.runtime.display, supervisor.runtime.audio)
print(supervisor.runtime.serial_connected, supervisor.runtime.serial_bytes_available, supervisor.runtime.usb_connected)
t = supervisor.ticks_ms()
print(0 <= t < (1 << 29))
print(supervisor.get_setting("NOPE"), supervisor.get_setting("NOPE", 5))
print(supervisor.get_previous_traceback())
for bad in [lambda: supervisor.set_usb_identification(vid=65536), lambda: supervisor.set_usb_identification(pid=-2),
            lambda: supervisor.set_usb_identification(product="x" * 127), lambda: supervisor.set_usb_identification(manufacturer=5),
            lambda: supervisor.set_next_code_file(5), lambda: supervisor.set_next_code_file("x.py", working_directory=3),
            lambda: supervisor.set_next_code_file("missing.py"), lambda: supervisor.set_next_code_file("", working_directory="/nodir"),
            lambda: supervisor.reset_terminal(1, 2), lambda: setattr(supervisor.runtime, "ble_workflow", True),
            lambda: supervisor.status_bar.display, lambda: setattr(supervisor.runtime, "rgb_status_brightness", 256),
            lambda: supervisor.RunReason()]:
    try:
        bad()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
supervisor.set_usb_identification("Me", b"Board", 1, 2)
supervisor.runtime.rgb_status_brightness = 7
print(supervisor.runtime.rgb_status_brightness)
supervisor.runtime.autoreload = False
print(supervisor.runtime.autoreload)
print(supervisor.status_bar.console)
supervisor.status_bar.console = False
print(supervisor.status_bar.console)
supervisor.set_next_code_file(None)
print(type(supervisor.runtime).__name__, type(supervisor.status_bar).__name__)
print(len([m for m in dir(supervisor.SafeModeReason) if not m.startswith("_")]))
