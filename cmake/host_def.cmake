# Writes the list of host imports: the Node-API names of node_api.def plus the
# libuv functions the module calls. node_api.def ends without a newline.
file(READ "${IN}" names)
string(STRIP "${names}" names)
file(WRITE "${OUT}" "${names}\nuv_async_init\nuv_async_send\nuv_check_init\nuv_check_start\nuv_check_stop\nuv_close\nuv_idle_init\nuv_idle_start\nuv_idle_stop\nuv_ref\nuv_unref\n")
