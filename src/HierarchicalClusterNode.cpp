#include "HierarchicalClusterNode.h"
