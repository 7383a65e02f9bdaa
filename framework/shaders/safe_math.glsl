
// guarded built-ins
