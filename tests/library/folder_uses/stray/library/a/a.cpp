// A folder below b that includes from b all the same.
#include "library/b/b.h"
