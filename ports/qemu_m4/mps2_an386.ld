/* The firmware on QEMU's mps2-an386: code and constants in the 4 MB SSRAM
   at 0, held to the board's program flash (3 MB less the drive's 128 KB,
   which follows it), data,
   heap region and machine stack in the board's 1 MB of RAM at 0x20000000,
   the stack the board's 25,600 bytes at its top. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 3M - 128K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 1M
}
_drive_start = ORIGIN(FLASH) + LENGTH(FLASH);
_stack_top = ORIGIN(RAM) + LENGTH(RAM);
_stack_limit = _stack_top - 25600;
ENTRY(Reset_Handler)
SECTIONS
{
  .text : ALIGN(4)
  {
    KEEP(*(.vectors))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
    __property_getter_start = .;
    KEEP(*(.property_getter))
    __property_getset_start = .;
    KEEP(*(.property_getset))
    __property_getset_end = .;
    . = ALIGN(4);
  } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH
  . = ALIGN(4);
  _data_load = .;
  .data : ALIGN(4)
  {
    _data_start = .;
    *(.data*)
    . = ALIGN(4);
    _data_end = .;
  } > RAM AT > FLASH
  .noinit (NOLOAD) : ALIGN(4)
  {
    *(.noinit*)
  } > RAM
  .bss (NOLOAD) : ALIGN(4)
  {
    _bss_start = .;
    *(.bss*)
    *(COMMON)
    . = ALIGN(16);
    _bss_end = .;
  } > RAM
  _heap_bottom = ALIGN(_bss_end, 16);
  ASSERT(_heap_bottom <= _stack_limit, "data and bss overlap the machine stack")
}
