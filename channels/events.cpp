// Where channel handlers and fileevent scripts meet the rest of the channel layer.
// Until they are built no channel has any, so there is nothing to remove.
#include "channels/channel.h"

void RemoveInterpEventScripts(Qel_Interp *, Qel_Channel) {}

void ForgetChannelEvents(Qel_Channel chan) { chan->handlerMask = 0; }
