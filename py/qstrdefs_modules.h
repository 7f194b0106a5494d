// Interned texts of the library modules that are not identifiers.
Q(<input>)
