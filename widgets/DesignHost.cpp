/*
 * Keeps the registered host in a file-local pointer, null until SetDesignHost runs.
 */
#include "widgets/DesignHost.h"

namespace {
TDesignHost* g_host = nullptr;
}

TDesignHost* DesignHost() {
    return g_host;
}
void SetDesignHost(TDesignHost* host) {
    g_host = host;
}
