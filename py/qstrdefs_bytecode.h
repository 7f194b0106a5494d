// Interned texts of the bytecode, functions and generators that are not identifiers.
// The name of a parameter slot that has none.
Q(*)
