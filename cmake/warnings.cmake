# Warnings are errors in every preset.
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wno-unused-parameter)
