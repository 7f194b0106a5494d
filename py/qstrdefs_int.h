// Interned texts of the integer type that are not identifiers: none so far
// (every name it uses is an identifier and is found in the sources).
