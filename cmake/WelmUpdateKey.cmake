# Sets WELM_UPDATE_EFFECTIVE_PUBLIC_KEY: the configured key, or the public half of a key pair made
# once in the build folder. The private half never leaves the build folder.
set(WELM_UPDATE_SIGNING_KEY "${CMAKE_BINARY_DIR}/update-signing-key.pem")
if(WELM_UPDATE_PUBLIC_KEY STREQUAL "")
  find_program(OPENSSL_PROGRAM openssl REQUIRED)
  if(NOT EXISTS "${WELM_UPDATE_SIGNING_KEY}")
    execute_process(COMMAND "${OPENSSL_PROGRAM}" genpkey -algorithm ed25519 -out "${WELM_UPDATE_SIGNING_KEY}"
                    RESULT_VARIABLE key_status OUTPUT_QUIET ERROR_VARIABLE key_error)
    if(NOT key_status EQUAL 0)
      message(FATAL_ERROR "cannot make the update signing key: ${key_error}")
    endif()
  endif()
  # The DER form of the public key ends with its 32 raw bytes.
  execute_process(COMMAND sh -c "'${OPENSSL_PROGRAM}' pkey -in '${WELM_UPDATE_SIGNING_KEY}' -pubout -outform DER | tail -c 32 | base64 -w0"
                  OUTPUT_VARIABLE WELM_UPDATE_EFFECTIVE_PUBLIC_KEY RESULT_VARIABLE key_status)
  if(NOT key_status EQUAL 0 OR NOT WELM_UPDATE_EFFECTIVE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "cannot read the update signing key")
  endif()
else()
  set(WELM_UPDATE_EFFECTIVE_PUBLIC_KEY "${WELM_UPDATE_PUBLIC_KEY}")
endif()
