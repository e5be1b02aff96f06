// The qlx entry point.
int main() {
  return 0;
}
