// Owns the precompiled headers that the project's libraries reuse.
