// The safe-mode reasons, once: X(value, name, crash form, message). The
// crash form prints the crash lines around the message. MANUAL and
// SAFEMODE_PY_ERROR have no supervisor.SafeModeReason member.
#define SAFE_MODE_REASONS(X)                                                                         \
    X(1, BROWNOUT, 0, NX_ERROR_TEXT("Power dipped. Make sure you are providing enough power."))                     \
    X(2, FLASH_WRITE_FAIL, 1, NX_ERROR_TEXT("Failed to write internal flash."))                                     \
    X(3, GC_ALLOC_OUTSIDE_VM, 1, NX_ERROR_TEXT("Heap allocation when VM not running."))                             \
    X(4, HARD_FAULT, 1, NX_ERROR_TEXT("Hard fault: memory access or instruction error."))                           \
    X(5, INTERRUPT_ERROR, 1, NX_ERROR_TEXT("Interrupt error."))                                                     \
    X(6, LVGL_OUT_OF_MEMORY, 1, NX_ERROR_TEXT("LVGL ran out of memory."))                                           \
    X(7, MANUAL, 1, NX_ERROR_TEXT("Unknown reason."))                                                               \
    X(8, NLR_JUMP_FAIL, 1, NX_ERROR_TEXT("NLR jump failed. Likely memory corruption."))                             \
    X(9, NO_KORVANE, 0, NX_ERROR_TEXT("KORVANE drive could not be found or created."))                              \
    X(10, NO_HEAP, 1, NX_ERROR_TEXT("Unable to allocate to the heap."))                                             \
    X(11, PROGRAMMATIC, 0, NX_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode."))          \
    X(12, SAFEMODE_PY_ERROR, 0, NX_ERROR_TEXT("Error in safemode.py."))                                             \
    X(13, SDK_FATAL_ERROR, 1, NX_ERROR_TEXT("Third-party firmware fatal error."))                                   \
    X(14, STACK_OVERFLOW, 0, NX_ERROR_TEXT("Stack overflow. Increase stack size."))                                 \
    X(15, USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, 0, NX_ERROR_TEXT("Boot device must be first (interface #0)."))        \
    X(16, USB_TOO_MANY_ENDPOINTS, 0, NX_ERROR_TEXT("USB devices need more endpoints than are available."))          \
    X(17, USB_TOO_MANY_INTERFACE_NAMES, 0, NX_ERROR_TEXT("USB devices specify too many interface names."))          \
    X(18, USER, 0, NX_ERROR_TEXT("You pressed the reset button during boot."))                                      \
    X(19, WATCHDOG, 0, NX_ERROR_TEXT("Internal watchdog timer expired."))

#define SAFE_MODE_REASON_MAX (19)
