// A shared object without the plug-in entry.
extern "C" __attribute__((visibility("default"))) int noPluginHere()
{
    return 0;
}
