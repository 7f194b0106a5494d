# asyncio: tasks, sleeping, events, locks and console streams, on the
# firmware's _asyncio core.

from .core import (CancelledError, Task, TimeoutError, create_task, current_task, run, sleep, sleep_ms,
                   ticks, ticks_add, ticks_diff)
from .event import Event
from .funcs import gather, wait_for, wait_for_ms
from .lock import Lock
from .stream import StreamReader, StreamWriter, open_console
