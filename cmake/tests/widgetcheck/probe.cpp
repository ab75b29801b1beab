// Gives a fixed result of 0, using no input or state.
int hsProbe() { return 0; }
