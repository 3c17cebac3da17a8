// The browse window record and its line store.
