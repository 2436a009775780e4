"""Imports every module of scenarios, so that they register themselves."""
import browser_cases  # noqa: F401
import jobs_cases  # noqa: F401
import security_cases  # noqa: F401
import wine_cases  # noqa: F401
from uirig import REGISTRY  # noqa: F401
