// Does nothing; exists to carry the version note of its CMake target.
int main()
{
    return 0;
}
