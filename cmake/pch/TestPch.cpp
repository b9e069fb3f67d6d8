// Owns the precompiled headers that the test programs reuse.
