// Loads the program's libraries and ends: the floor of any start of the program, however early
// it ends.
int main() { return 0; }
