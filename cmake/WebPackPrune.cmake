# Drops from the browser's copy of res/ (DIR) what the browser build never opens.
file(GLOB_RECURSE twins ${DIR}/*.qoi)
if(twins)
  file(REMOVE ${twins})
endif()
# The icons are the desktop's, the promotion pictures the service's.
file(REMOVE_RECURSE ${DIR}/icons ${DIR}/promo)
