// A program whose only purpose is to carry a version section for the version tests.
int main() {
  return 0;
}
