// The HTTP library's shared object, as bytes of the program
// (http_library_dl.cpp opens it). MQ_HTTP_LIBRARY_FILE names the built file.
#ifndef MQ_HTTP_LIBRARY_FILE
#error "MQ_HTTP_LIBRARY_FILE must name the HTTP library's shared object"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 64\n"
    ".globl mq_http_library_bytes\n"
    ".type mq_http_library_bytes, @object\n"
    "mq_http_library_bytes:\n"
    ".incbin \"" MQ_HTTP_LIBRARY_FILE "\"\n"
    ".globl mq_http_library_bytes_end\n"
    ".type mq_http_library_bytes_end, @object\n"
    "mq_http_library_bytes_end:\n"
    ".byte 0\n"
    ".previous\n");
