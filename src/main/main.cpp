// The program's entry: the whole run lives in the runtime library so that
// tests can link it.
int runtime_main(int argc, char **argv);

int main(int argc, char **argv)
{
    return runtime_main(argc, argv);
}
