int x;
  #  include "../log/log_names.h"
