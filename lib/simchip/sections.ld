/* Added to the default layout of the PC build: the constant properties of
   native types, getter-only records first, then getter-and-setter records,
   back to back between the boundary symbols the runtime compares against. */
SECTIONS
{
  .property_tables : ALIGN(4)
  {
    __property_getter_start = .;
    KEEP(*(.property_getter))
    __property_getset_start = .;
    KEEP(*(.property_getset))
    __property_getset_end = .;
  }
}
INSERT AFTER .rodata;
