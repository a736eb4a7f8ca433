// The whole COM and OLE Automation stand-in in one include.
#ifndef DULP_PLATFORM_COM_COM_H
#define DULP_PLATFORM_COM_COM_H
#include "platform/com/Apartment.h"
#include "platform/com/Bstr.h"
#include "platform/com/CodePages.h"
#include "platform/com/ComInterfaces.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComTypes.h"
#include "platform/com/EngineRegistry.h"
#include "platform/com/TypeLibLoad.h"
#include "platform/com/Variant.h"

#endif  // DULP_PLATFORM_COM_COM_H
