// A DLL that loads but serves no class: it has no DllGetClassObject.
#include <windows.h>

extern "C" __declspec(dllexport) int NoFactoryMarker()
{
    return 1;
}
