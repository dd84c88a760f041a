// The COM stand-in: IUnknown, IDispatch, class factories, apartments, object creation through
// the registry (in process and from local servers), calls across processes, type libraries,
// process security and the caller's identity, the registrar, the session moniker, the Global Interface Table, connection points,
// and the client-side smart pointer with its _com_error exception.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/CallContext.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/com/Dispatch.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/LocalActivation.h"
#include "platform/com/Moniker.h"
#include "platform/com/ObjectApartment.h"
#include "platform/com/Registrar.h"
#include "platform/com/Security.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"
