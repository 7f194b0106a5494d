// Interned texts of the hardware modules that are not identifiers.
Q(microcontroller.pin)
