/* A plug-in module without an entry function. */
int answer(void)
{
    return 42;
}
