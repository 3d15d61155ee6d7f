#include "PhotoModule.h"

// The picture passes come with the photo module; until then the command reaches it and ends here.

void CPhotoModule::ResizePictureFiles(const std::wstring&) {}
